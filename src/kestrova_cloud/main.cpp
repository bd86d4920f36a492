#include "cloud_app.h"
#include "platform/display.h"

#include "app/settings.h"
#include "snapshot_server/snapshot_store.h"

#include <QApplication>
#include <QImageWriter>

#include <iostream>

using namespace kestrova;

int main(int argc, char* argv[])
{
    // The one process-wide store exists before anything else.
    snapshot::SnapshotStore store;

    if (!cloud::display_available()) {
        std::cout << "FATAL: no display to show the window on (DISPLAY is not set). Start Kestrova Cloud from a "
                     "desktop session."
                  << std::endl;
        return 0;
    }
    QApplication qapp(argc, argv);
    if (!QImageWriter::supportedImageFormats().contains("png")) {
        std::cout << "FATAL: the image library cannot write PNG images; reinstall Kestrova Cloud with its Qt image "
                     "plugins (Debian: apt-get install qt6-base-dev)."
                  << std::endl;
        return 0;
    }
    const auto files = app::ProgramFiles::in_directory(QCoreApplication::applicationDirPath());
    cloud::CloudApp window(cloud::CloudDeps::real(store, files));
    window.show();
    return qapp.exec();
}
