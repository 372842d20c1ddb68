// What the fuzz targets share: silent logging, no way off the machine and a private home folder.
#pragma once

#include "platform/foundation/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdlib>
#include <memory>

namespace fuzzsupport {

// Every input logs something (a parse error, a refused stream); millions of lines would drown the
// fuzzer's own output.
inline void silenceLogging() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Anything that tries to connect goes to a closed port on loopback: requests are sent through a proxy
// there, so no name is looked up and nothing leaves the machine.
inline void keepOffTheNetwork() {
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        setenv(name, "http://127.0.0.1:9", 1);
    }
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}

// Files the code under test writes land in a folder of this process's own, removed at exit.
inline void privateHome() {
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/brintavelo-fuzz-XXXXXX"));
    Files::setHomeDirectory(home.path());
}

}  // namespace fuzzsupport
