#pragma once

// The printer simulator (kestrova-inspect simulate-printer) as a child
// process: its device path is read from its first line; it is killed at the end.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kestrova::test {

class SimulatorProcess {
public:
    SimulatorProcess(const QString& inspect_bin, const QString& out_dir, const QStringList& options = {})
    {
        process_.setProgram(inspect_bin);
        process_.setArguments(QStringList{"simulate-printer", "--out", out_dir} + options);
        process_.start();
        if (process_.waitForReadyRead(5000)) device_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~SimulatorProcess()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    // Empty when the simulator did not start.
    const QString& device() const { return device_; }
    // Whether the simulator has told of `event` on its error output (it tells
    // of each heartbeat as it receives it, before it answers: "heartbeat 1").
    // Read as the caller's event loop delivers the output.
    bool told(const QString& event)
    {
        told_ += QString::fromUtf8(process_.readAllStandardError());
        return told_.contains("simulator: " + event + "\n");
    }

private:
    QProcess process_;
    QString device_;
    QString told_;
};

}  // namespace kestrova::test
