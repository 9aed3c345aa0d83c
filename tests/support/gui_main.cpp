// main() of the GUI tests: Qt widgets need a QApplication on the thread that
// runs the tests, which thereby is the GUI thread.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Without a display the tests draw offscreen; ./test sets this as well.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
