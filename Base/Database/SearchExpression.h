#pragma once
// One term of a track search, chained to the next: a field, an operator and a
// text or number value. Only the data the entries read is here so far; the
// parser that builds chains comes with the search work.

#include "OM/GP/Types.h"

#include <memory>

class SearchExpression {
public:
    enum EOperator : int {
        eEqual = 0,
        eNotEqual = 1, // for text: does not contain
        eGreater = 2,
        eLess = 3,
        eSimilar = 4, // within plus or minus s_fSimilarRange, both bounds included
        eContains = 5,
    };
    enum EValueMode : int {
        eValueText = 0,
        eValueNumber = 1,
    };
    enum EJoin : int {
        eJoinAnd = 0,
        eJoinOr = 1,
    };

    static inline const float s_fSimilarRange = 2.5f;

    SearchExpression() = default;
    SearchExpression(const SearchExpression& other) { *this = other; }
    // The whole chain is copied.
    SearchExpression& operator=(const SearchExpression& other)
    {
        if (this == &other)
            return *this;
        std::unique_ptr<SearchExpression> pCopy;
        std::unique_ptr<SearchExpression>* pTail = &pCopy;
        for (const SearchExpression* p = other.m_pNext.get(); p; p = p->m_pNext.get()) {
            *pTail = std::make_unique<SearchExpression>();
            (*pTail)->copyTerm(*p);
            pTail = &(*pTail)->m_pNext;
        }
        copyTerm(other);
        m_pNext = std::move(pCopy);
        return *this;
    }
    // Unlinks the chain term by term: a long query must not recurse once per
    // term.
    ~SearchExpression()
    {
        std::unique_ptr<SearchExpression> p = std::move(m_pNext);
        while (p)
            p = std::move(p->m_pNext);
    }

    int m_nFieldId = 0;
    EOperator m_eOperator = eContains;
    EValueMode m_eValueMode = eValueText;
    OM::GP::WString m_sValue;
    float m_fValue = 0.0f;
    // How this term joins the next one.
    EJoin m_eJoin = eJoinAnd;
    std::unique_ptr<SearchExpression> m_pNext;

private:
    void copyTerm(const SearchExpression& other)
    {
        m_nFieldId = other.m_nFieldId;
        m_eOperator = other.m_eOperator;
        m_eValueMode = other.m_eValueMode;
        m_sValue = other.m_sValue;
        m_fValue = other.m_fValue;
        m_eJoin = other.m_eJoin;
    }
};
