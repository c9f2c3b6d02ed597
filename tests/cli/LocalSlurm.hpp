#pragma once

#include "tests/cli/DaemonProcess.hpp"

#include <memory>
#include <string>

namespace RecipeTest
{
    // A Slurm cluster of this one machine for the tests, from Debian's packages: munged,
    // slurmctld and slurmd run in the foreground as children of the test, as the current user
    // (root when the suite runs as root), with their configuration, key, state, spool, logs,
    // sockets and PID files all below one folder and their ports picked among the free ones;
    // no system service is started or touched. The node is this machine (`hostname -s`, at
    // 127.0.0.1) with all its cores in one partition, the default one; processes are tracked
    // through /proc (no cgroups) and nothing is accounted.
    //
    // The constructor throws std::runtime_error, with the daemons' logs, when the node does not
    // take jobs within a minute; the destructor stops the three daemons.
    class LocalSlurm
    {
    public:
        // Whether munged, slurmctld, slurmd and the client commands are installed.
        static bool Installed();

        explicit LocalSlurm(const std::string& folder);

        LocalSlurm(const LocalSlurm&) = delete;
        LocalSlurm& operator=(const LocalSlurm&) = delete;

        // What a shell command of a Slurm client (sbatch, squeue) needs before it to reach
        // this cluster: "SLURM_CONF=PATH ".
        std::string ClientEnvironment() const;

        // The daemons' log files, for failure messages.
        std::string Logs() const;

    private:
        std::string folder;
        std::unique_ptr<DaemonProcess> munged;
        std::unique_ptr<DaemonProcess> slurmctld;
        std::unique_ptr<DaemonProcess> slurmd;
    };
}
