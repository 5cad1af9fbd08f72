#include "lib/VelEnv.hpp"

#include <gtest/gtest.h>

TEST(VelEnv, KeysKeepTheOrderTheyAreEnteredIn) {
    VelEnv env;
    env.set("INFO_FILE", std::string("info.yml"));
    env.set("DEBUG", true);
    env.set("INFO_FILE", std::string("other.yml"));
    env.set("DRIVER_PATH", std::filesystem::path("/opt/velsky"));
    ASSERT_EQ(env.size(), 3u);
    EXPECT_EQ(env.entries()[0].first, "INFO_FILE");
    EXPECT_EQ(env.text("INFO_FILE"), "other.yml");
    EXPECT_EQ(env.entries()[1].first, "DEBUG");
    EXPECT_TRUE(env.flag("DEBUG"));
    EXPECT_EQ(env.path("DRIVER_PATH"), std::filesystem::path("/opt/velsky"));
}

TEST(VelEnv, OnlyTheThirteenKeysWithTheirKindsAreAccepted) {
    VelEnv env;
    EXPECT_THROW(env.set("HOME", std::string("x")), std::invalid_argument);
    EXPECT_THROW(env.set("DEBUG", std::string("True")), std::invalid_argument);
    EXPECT_THROW(env.set("DRIVER_PATH", std::string("/opt")), std::invalid_argument);
    EXPECT_THROW(env.set("PATH", false), std::invalid_argument);
    EXPECT_TRUE(env.empty());
}

TEST(VelEnv, MissingKeysAreNamed) {
    VelEnv env;
    for (auto key : VelEnv::keys)
        if (key != "DEBUG" && key != "DRIVER_PATH" && key != "PYTHONHOME")
            env.set(key, std::string("v"));
    env.set("DEBUG", false);
    EXPECT_FALSE(env.complete());
    EXPECT_EQ(env.missing_keys(), (std::vector<std::string>{"DRIVER_PATH", "PYTHONHOME"}));
    try {
        env.text("PYTHONHOME");
        FAIL() << "no error";
    } catch (const VelConfigError& e) {
        EXPECT_EQ(std::string(e.what()), "the environment configuration gives no PYTHONHOME");
    }
    env.set("DRIVER_PATH", std::filesystem::path("/opt"));
    env.set("PYTHONHOME", std::string("p"));
    EXPECT_TRUE(env.complete());
    EXPECT_TRUE(env.missing_keys().empty());
}
