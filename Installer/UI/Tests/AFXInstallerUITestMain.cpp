// The widget tests' entry: a QApplication on the main thread (offscreen unless the caller
// chose a platform), then every test. Texts and pictures come from the installer's
// resources in the source tree (QX_TEST_SOURCE_DIR, set by the test runner; the tree this
// was built from otherwise), as the installer's bundle has them.
#include <gtest/gtest.h>

#include <QApplication>

#include "Installer/UI/Onboarding/AFXInstallerResources.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const QByteArray source =
        qEnvironmentVariableIsEmpty("QX_TEST_SOURCE_DIR") ? QByteArray(QX_SOURCE_DIR) : qgetenv("QX_TEST_SOURCE_DIR");
    AFXInstallerResources::setBundle(pf::Bundle::bundleWithPath(source.toStdString() + "/Installer/App"));
    return RUN_ALL_TESTS();
}
