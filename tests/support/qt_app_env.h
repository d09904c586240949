#pragma once
// Shared by the window test programs: one QApplication for the whole program, made before
// the first test and deleted after the last. A program that wants more done once the
// application stands (texts chosen) or before it goes (a shared panel freed) passes that.

#include <QApplication>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace testsupport {

class QtAppEnv : public ::testing::Environment {
public:
    explicit QtAppEnv(std::function<void()> started = {}, std::function<void()> ending = {})
        : started_(std::move(started)), ending_(std::move(ending)) {}

    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        if (started_)
            started_();
    }
    void TearDown() override {
        if (ending_)
            ending_();
        delete app_;
        app_ = nullptr;
    }

private:
    std::function<void()> started_, ending_;
    QApplication* app_ = nullptr;
};

// Registers the environment with the test program; called at namespace scope:
//   [[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv();
inline ::testing::Environment* AddQtAppEnv(std::function<void()> started = {}, std::function<void()> ending = {}) {
    return ::testing::AddGlobalTestEnvironment(new QtAppEnv(std::move(started), std::move(ending)));
}

}  // namespace testsupport
