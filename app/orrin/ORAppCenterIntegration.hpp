#pragma once

#include <QString>

// Crash and usage reporting of the application. Reports stay on this machine (see OREvent); the
// secret identifies the application to the reporting service and is held in memory only.
class ORAppCenterIntegration
{
public:
    static ORAppCenterIntegration& shared();

    ORAppCenterIntegration(const ORAppCenterIntegration&) = delete;
    ORAppCenterIntegration& operator=(const ORAppCenterIntegration&) = delete;

    // An empty secret leaves reporting off.
    void setupWithSecret(const QString& secret);

    bool isRunning() const;

private:
    ORAppCenterIntegration() = default;

    QString secret;
};
