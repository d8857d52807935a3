#include "Base/Database/PrimaryKeyIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Paths by key (key 0 unused), with hashes chosen by the test so that
// collisions and wrap-around can be forced.
struct Fixture {
    std::vector<std::u16string> paths{u""};
    PrimaryKeyIndex index;

    std::uint32_t add(const std::u16string& path, std::uint32_t hash)
    {
        const auto key = static_cast<std::uint32_t>(paths.size());
        paths.push_back(path);
        index.reserveOneMore();
        index.insert(hash, key);
        return key;
    }
    std::uint32_t find(const std::u16string& path, std::uint32_t hash) const
    {
        return index.find(path, hash, [this](std::uint32_t key) -> const std::u16string& { return paths[key]; });
    }
};

TEST(PrimaryKeyIndexTest, EqualHashesAreToldApartByThePath)
{
    Fixture f;
    EXPECT_EQ(f.find(u"a", 7), 0u); // empty index
    // The last slot of the smallest table, so the probe run wraps to slot 0.
    const std::uint32_t last = 1023;
    const std::uint32_t a = f.add(u"Disk:a.mp3", last);
    const std::uint32_t b = f.add(u"Disk:b.mp3", last);
    const std::uint32_t c = f.add(u"Disk:A.mp3", last);
    const std::uint32_t d = f.add(u"Disk:a.mp", last);
    const std::uint32_t e = f.add(u"Disk:e.mp3", 0); // its slot is taken by the wrapped run

    const struct {
        const char16_t* path;
        std::uint32_t hash;
        std::uint32_t key;
    } cases[] = {
        {u"Disk:a.mp3", last, a}, {u"Disk:b.mp3", last, b}, {u"Disk:A.mp3", last, c},
        {u"Disk:a.mp", last, d},  {u"Disk:e.mp3", 0, e},     {u"Disk:a.mp3x", last, 0},
        {u"Disk:a.mp3", 5, 0},    {u"Disk:e.mp3", last, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(f.find(k.path, k.hash), k.key) << std::string(k.path, k.path + std::char_traits<char16_t>::length(k.path));
    EXPECT_EQ(f.index.size(), 5u);

    // A unit 0 inside a path is a unit like any other: the lengths tell
    // the paths apart, not a terminator.
    const std::u16string withNul(u"Disk:n\0x", 8);
    const std::uint32_t n = f.add(withNul, last);
    const std::uint32_t m = f.add(u"Disk:n", last);
    EXPECT_EQ(f.find(withNul, last), n);
    EXPECT_EQ(f.find(u"Disk:n", last), m);
    EXPECT_EQ(f.find(std::u16string(u"Disk:n\0", 7), last), 0u);
}

TEST(PrimaryKeyIndexTest, GrowingKeepsEveryKey)
{
    Fixture f;
    std::vector<std::uint32_t> hashes;
    for (int i = 0; i < 5000; ++i) {
        const std::u16string path = u"Disk:" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                                    std::u16string(static_cast<std::size_t>(i / 26), u'x');
        hashes.push_back(PrimaryKeyIndex::hashOf(path));
        ASSERT_EQ(f.add(path, hashes.back()), static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(f.find(f.paths[i + 1], hashes[i]), static_cast<std::uint32_t>(i + 1)) << i;
    f.index.clear();
    EXPECT_EQ(f.index.size(), 0u);
    EXPECT_EQ(f.find(f.paths[1], hashes[0]), 0u);
}

} // namespace
