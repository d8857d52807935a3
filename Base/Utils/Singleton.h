#pragma once
// Holder of a class's one process-wide instance. The class itself decides
// when the instance is made and taken down; the holder is null outside that
// time, and users test it before they rely on it.

namespace OM {
namespace PAT {

template <class T>
class Singleton {
public:
    static T* getInstance() { return m_pIAmTheOnlyOne; }

    static T* m_pIAmTheOnlyOne;
};

template <class T>
T* Singleton<T>::m_pIAmTheOnlyOne = nullptr;

} // namespace PAT
} // namespace OM
