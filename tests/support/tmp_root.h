// A private VLX_ROOT directory for one test, removed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "scoped_root.h"

class TmpRoot : public testing::Test {
protected:
    // `name` becomes part of the directory's name (may hold any character).
    explicit TmpRoot(std::string name = "vlxroot") : name_(std::move(name)) {}

    void SetUp() override {
        dir_.emplace((std::filesystem::temp_directory_path() / name_).string());
        root = dir_->dir();
    }
    void TearDown() override { dir_.reset(); }

    std::string root;

private:
    std::string name_;
    std::optional<scoped_root> dir_;
};
