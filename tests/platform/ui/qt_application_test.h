#pragma once

#include <QApplication>
#include <gtest/gtest.h>

namespace glimra::ui {

// A fresh QApplication for each test.
class QtApplicationTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QApplication app_{argc_, argv_};
};

}  // namespace glimra::ui
