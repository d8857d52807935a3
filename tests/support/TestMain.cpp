#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    // Tests that care about the user's locale switch to it themselves; the
    // suite itself starts in whatever locale the environment names, as the
    // converter does.
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
