/*
 * Starts a one-machine Slurm cluster for the tests: it writes a munge key and a slurm.conf below
 * one folder, then starts munged, slurmctld and slurmd as DaemonProcess children of the test. The
 * helpers above the class find the programs, pick two ports, and read the host and user names that
 * the configuration needs. The constructor starts the daemons in order: munged first, then waits
 * for its socket, then the controller and the node daemon, then polls sinfo until the node reports
 * idle. ClientEnvironment and Logs serve tests that run after the constructor has returned.
 */
#include "tests/cli/LocalSlurm.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RecipeTest
{
    namespace
    {
        // The path of an installed program, looked for on PATH and in the system folders that
        // ordinary users' PATH lacks; empty when it is missing.
        std::string ProgramPath(const std::string& name)
        {
            // An unset PATH counts as empty, so only the appended system folders are searched;
            // because PATH comes first, an earlier PATH entry wins over the same name in
            // /usr/sbin.
            const char* path = std::getenv("PATH");
            std::istringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
            for (std::string folder; std::getline(folders, folder, ':');)
            {
                const std::string candidate = folder + "/" + name;
                // Empty entries, such as those from "::" or a trailing ':', are skipped; otherwise
                // they would probe "/NAME" at the root.
                if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
                {
                    return candidate;
                }
            }
            return {};
        }

        // Works like ProgramPath, but a missing program becomes an exception that names it instead
        // of an empty path.
        std::string RequiredProgram(const std::string& name)
        {
            const std::string path = ProgramPath(name);
            if (path.empty())
            {
                throw std::runtime_error(name + " is not installed");
            }
            return path;
        }

        // Two distinct TCP ports of 127.0.0.1 that nothing listens on now: both are bound at
        // once (so they differ), then given back for the daemons to take.
        std::array<int, 2> FreePorts()
        {
            // Starting at -1 marks sockets that were never opened.
            std::array<int, 2> sockets{-1, -1};
            std::array<int, 2> ports{0, 0};
            for (std::size_t index = 0; index < sockets.size(); ++index)
            {
                // The address is value-initialised, so its port is 0 and the kernel picks any free
                // port; getsockname then reads back the port it chose.
                sockets[index] = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                socklen_t length = sizeof address;
                if (sockets[index] < 0 || bind(sockets[index], reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                    getsockname(sockets[index], reinterpret_cast<sockaddr*>(&address), &length) != 0)
                {
                    throw std::runtime_error("no free port for Slurm");
                }
                // The port comes back in network byte order, and ntohs turns it into the number
                // written into slurm.conf.
                ports[index] = ntohs(address.sin_port);
            }
            // Both sockets stay bound until this point, so the second bind cannot be given the
            // first socket's port.
            for (const int descriptor : sockets)
            {
                close(descriptor);
            }
            return ports;
        }

        std::string ShortHostName()
        {
            std::array<char, 256> name{};
            // Passing size - 1 keeps the array's last zero, so the string is terminated even when
            // a long name is cut.
            gethostname(name.data(), name.size() - 1);
            const std::string host(name.data());
            // For example, "host.local" becomes "host"; a name without a dot comes back whole,
            // because npos takes the rest.
            return host.substr(0, host.find('.'));
        }

        std::string UserName()
        {
            // getpwuid returns a pointer to a library-owned entry, so the name is copied into the
            // returned string right away.
            const passwd* entry = getpwuid(getuid());
            if (entry == nullptr)
            {
                throw std::runtime_error("the current user has no name");
            }
            return entry->pw_name;
        }

        // The first line a shell command prints, without its newline.
        std::string FirstLineOf(const std::string& command)
        {
            std::string line;
            if (FILE* pipe = popen(command.c_str(), "r"))
            {
                std::array<char, 256> buffer{};
                // At most 255 characters of the first line are read, and pclose waits for the
                // command to end.
                if (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
                {
                    line = buffer.data();
                }
                pclose(pipe);
            }
            // Trailing spaces are dropped as well as the newline: "idle \n" becomes "idle", which
            // the constructor compares exactly.
            while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
            {
                line.pop_back();
            }
            return line;
        }

        // A new munge key: random bytes only its owner may read, as munged demands.
        void WriteMungeKey(const std::string& path)
        {
            std::ifstream random("/dev/urandom", std::ios::binary);
            std::array<char, 1024> key{};
            random.read(key.data(), key.size());
            std::ofstream(path, std::ios::binary).write(key.data(), key.size());
            // The temporary ofstream is closed at the end of the previous statement, so the full
            // 1024 bytes are written before the mode is set to owner read only, whatever mode the
            // file was created with.
            std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        }
    }

    bool LocalSlurm::Installed()
    {
        // All six programs must be found; if any one is missing, the answer is false.
        for (const char* program : {"munged", "slurmctld", "slurmd", "sbatch", "squeue", "sinfo"})
        {
            if (ProgramPath(program).empty())
            {
                return false;
            }
        }
        return true;
    }

    LocalSlurm::LocalSlurm(const std::string& folderPath) : folder(folderPath)
    {
        for (const char* part : {"munge", "state", "spool", "log"})
        {
            // create_directories does not fail on folders that already exist, so the constructor
            // can be given a folder that holds earlier runs.
            std::filesystem::create_directories(folder + "/" + part);
        }
        // owner_all is mode 0700 on the folder that holds the key and munged's socket.
        std::filesystem::permissions(folder + "/munge", std::filesystem::perms::owner_all);
        WriteMungeKey(folder + "/munge/munge.key");
        const std::string socket = folder + "/munge/munge.socket";
        // munged is started before slurm.conf is written, and its socket is only awaited
        // afterwards, so writing the configuration overlaps with munged's start-up.
        munged = std::make_unique<DaemonProcess>(
            std::vector<std::string>{RequiredProgram("munged"), "--foreground", "--force", "--socket=" + socket,
                                     "--key-file=" + folder + "/munge/munge.key",
                                     "--log-file=" + folder + "/log/munged.log",
                                     "--pid-file=" + folder + "/munge/munged.pid",
                                     "--seed-file=" + folder + "/munge/munged.seed"},
            folder + "/log/munged.out");

        const std::string host = ShortHostName();
        const std::string user = UserName();
        // Both ports come from a single FreePorts call, so the controller port and the node port
        // are never the same.
        const auto [controllerPort, nodePort] = FreePorts();
        const std::string configuration = folder + "/slurm.conf";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before slurmctld reads it; CPUs is taken from
        // std::thread::hardware_concurrency.
        std::ofstream(configuration)
            << "ClusterName=heicconvtest\n"
            << "SlurmctldHost=" << host << "(127.0.0.1)\n"
            << "SlurmctldPort=" << controllerPort << "\n"
            << "SlurmdPort=" << nodePort << "\n"
            << "SlurmUser=" << user << "\n"
            << "SlurmdUser=" << user << "\n"
            << "AuthType=auth/munge\n"
            << "CredType=cred/munge\n"
            << "AuthInfo=socket=" << socket << "\n"
            << "StateSaveLocation=" << folder << "/state\n"
            << "SlurmdSpoolDir=" << folder << "/spool\n"
            << "SlurmctldPidFile=" << folder << "/slurmctld.pid\n"
            << "SlurmdPidFile=" << folder << "/slurmd.pid\n"
            << "SlurmctldLogFile=" << folder << "/log/slurmctld.log\n"
            << "SlurmdLogFile=" << folder << "/log/slurmd.log\n"
            << "ProctrackType=proctrack/linuxproc\n"
            << "TaskPlugin=task/none\n"
            << "SelectType=select/cons_tres\n"
            << "SelectTypeParameters=CR_CPU\n"
            << "JobAcctGatherType=jobacct_gather/none\n"
            << "AccountingStorageType=accounting_storage/none\n"
            << "JobCompType=jobcomp/none\n"
            << "SwitchType=switch/none\n"
            << "MpiDefault=none\n"
            << "ReturnToService=2\n"
            << "NodeName=" << host << " NodeAddr=127.0.0.1 CPUs=" << std::thread::hardware_concurrency()
            << " State=UNKNOWN\n"
            << "PartitionName=photos Nodes=" << host << " Default=YES MaxTime=INFINITE State=UP\n";

        // munged takes requests once its socket exists; the controller and the node daemon
        // authenticate through it from their first message.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // The deadline set above also bounds the idle wait below, so both waits together share one
        // minute.
        while (!std::filesystem::exists(socket))
        {
            // Checking Running makes a munged that has died fail at once instead of after the full
            // minute.
            if (!munged->Running() || std::chrono::steady_clock::now() > deadline)
            {
                throw std::runtime_error("munged did not start:\n" + Logs());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        slurmctld = std::make_unique<DaemonProcess>(
            std::vector<std::string>{RequiredProgram("slurmctld"), "-D", "-c", "-f", configuration},
            folder + "/log/slurmctld.out");
        // The -N value is the same short host name as NodeName in slurm.conf, so slurmd takes on
        // that node's definition.
        slurmd = std::make_unique<DaemonProcess>(
            std::vector<std::string>{RequiredProgram("slurmd"), "-D", "-f", configuration, "-N", host},
            folder + "/log/slurmd.out");

        // Standard error is discarded, so while the controller is still starting sinfo prints
        // nothing, which is not "idle", and the loop keeps waiting.
        const std::string nodeState = ClientEnvironment() + RequiredProgram("sinfo") + " -h -o %t -n " + host + " 2>/dev/null";
        while (FirstLineOf(nodeState) != "idle")
        {
            // Each round checks all three daemons, so the error names the first one that has ended
            // and carries every log.
            for (DaemonProcess* daemon : {munged.get(), slurmctld.get(), slurmd.get()})
            {
                if (!daemon->Running())
                {
                    throw std::runtime_error(daemon->Name() + " ended:\n" + Logs());
                }
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                throw std::runtime_error("the Slurm node did not become idle within a minute:\n" + Logs());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::string LocalSlurm::ClientEnvironment() const
    {
        // The trailing space lets a command be appended directly: ClientEnvironment() + "squeue"
        // gives "SLURM_CONF=FOLDER/slurm.conf squeue".
        return "SLURM_CONF=" + folder + "/slurm.conf ";
    }

    std::string LocalSlurm::Logs() const
    {
        std::string logs;
        // Every file in the log folder is included, the daemons' own logs and their .out captures
        // alike, each behind a "== NAME" line, in the order the directory iterator yields them.
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/log"))
        {
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            logs += "== " + entry.path().filename().string() + "\n" + text.str();
        }
        return logs;
    }
}
