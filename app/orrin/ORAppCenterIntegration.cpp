/*
 * A shared instance that only holds the secret in memory; it counts as running once a non-empty
 * secret is set.
 */
#include "app/orrin/ORAppCenterIntegration.hpp"

ORAppCenterIntegration& ORAppCenterIntegration::shared()
{
    static ORAppCenterIntegration instance;
    return instance;
}

void ORAppCenterIntegration::setupWithSecret(const QString& newSecret)
{
    secret = newSecret;
}

bool ORAppCenterIntegration::isRunning() const
{
    return !secret.isEmpty();
}
