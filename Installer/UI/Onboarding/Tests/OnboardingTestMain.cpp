// The widget tests' entry: a QApplication on the offscreen platform (unless the caller
// chose another one) lives for the whole run, so every test may make widgets. Texts and
// pictures come from the installer's resources in the source tree (QX_TEST_SOURCE_DIR, set
// by the test runner; the tree this was built from otherwise).
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "Installer/UI/Onboarding/AFXInstallerResources.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const QByteArray source = qEnvironmentVariableIsEmpty("QX_TEST_SOURCE_DIR")
                                  ? QByteArray(QX_SOURCE_DIR)
                                  : qgetenv("QX_TEST_SOURCE_DIR");
    AFXInstallerResources::setBundle(
        pf::Bundle::bundleWithPath(source.toStdString() + "/Installer/App"));
    return RUN_ALL_TESTS();
}
