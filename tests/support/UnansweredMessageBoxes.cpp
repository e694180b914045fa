// Built into every test program: a message box that no test answers would be
// a real one, which never returns under the null driver and holds the whole
// run until its time-out. Such a box fails the test that showed it instead,
// says what it said, and is answered with Cancel.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/MessageBoxes.h"
#include "base/TextConv.h"

namespace {

class UnansweredMessageBoxes : public ::testing::Environment {
public:
    void SetUp() override {
        qv::SetMessageBoxHandler([](const qv::MessageBoxRequest& request) {
            ADD_FAILURE() << "a message box that no test answers: \"" << qv::WideToUtf8(request.Caption) << "\" "
                          << qv::WideToUtf8(request.Text);
            return IDCANCEL;
        });
    }
};

const ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new UnansweredMessageBoxes);

} // namespace
