// A private VLX_ROOT directory for one test, removed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TmpRoot : public testing::Test {
protected:
    // `name` becomes part of the directory's name (may hold any character).
    explicit TmpRoot(std::string name = "vlxroot") : name_(std::move(name)) {}

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / (name_ + ".XXXXXX")).string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        setenv("VLX_ROOT", root.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VLX_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::string root;

private:
    std::string name_;
};
