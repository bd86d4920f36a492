#include "app/settings.h"
#include "snapshot_server/snapshot_server.h"
#include "snapshot_server/snapshot_store.h"

#include <QCoreApplication>

#include <iostream>

using namespace kestrova;

int main(int argc, char* argv[])
{
    // The one process-wide store exists before anything else.
    snapshot::SnapshotStore store;

    QCoreApplication qapp(argc, argv);
    const auto files = app::ProgramFiles::in_directory(QCoreApplication::applicationDirPath());
    const app::Settings settings = app::load_settings(files.settings);
    (void)settings;

    snapshot::SnapshotServer server(store);
    if (server.start())
        std::cout << "[Cloud] extension receiver on " << snapshot::HOST << ":" << server.port() << std::endl;
    else
        std::cout << "[Cloud] extension receiver NOT started: " << server.error() << std::endl;
    return qapp.exec();
}
