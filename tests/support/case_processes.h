// The processes of one test case. A program that a case runs may start
// others that outlive it (the log's editor, a program begun with `start`):
// left running, they hold what the next case needs (the slots of a process
// limit, the screen, the folders). Each program that a case runs carries
// the case's tag in its environment, and the programs those start inherit
// it; at the case's end every process that carries the tag is ended by its
// pid and waited for, so that repeats and shuffled orders find the machine
// as the case found it.
#pragma once

#include <string>
#include <vector>

namespace thtest {

class CaseProcesses {
public:
    // While it lives this process adopts the orphans of the programs it
    // runs (a program that ends before the one it started hands that one to
    // its nearest adopting ancestor), so that it reaps them itself.
    CaseProcesses();
    // Ends what is left (EndAll); a process that stayed fails the case.
    ~CaseProcesses();
    CaseProcesses(const CaseProcesses&) = delete;
    CaseProcesses& operator=(const CaseProcesses&) = delete;

    // "NAME=VALUE" for the environment of each program that the case runs.
    const std::string& Tag() const { return tag_; }
    // An environment with the tag added.
    std::vector<std::string> Tagged(std::vector<std::string> env) const;

    // Ends (SIGKILL) every process that carries the tag and waits until each
    // has gone, reaping those that are children of this process, until none
    // is left; and reaps the adopted orphans that ended by themselves. The
    // pids that were ended; `stayed` names those still there after the bound.
    std::vector<int> EndAll(std::string* stayed = nullptr);

private:
    std::string tag_;
    unsigned long long startTicks_ = 0;  // this object's birth, in clock ticks since boot
    int wasAdopting_ = 0;
};

// The processes of a user on the machine, one a line (pid, state, name),
// for the message of a case under a limit of that user's processes.
std::string ProcessesOfUser(unsigned uid);

// A user whom this case alone runs programs as. A limit of processes
// counts every process of the user on the machine, also those of another
// run of these tests beside this one (another clone, the other build): the
// user is held through a lock file in the temporary folder for the life of
// this object, and a second holder waits (bounded) until the first has let
// go.
class ExclusiveUser {
public:
    explicit ExclusiveUser(unsigned uid, int boundSeconds = 600);
    ~ExclusiveUser();
    ExclusiveUser(const ExclusiveUser&) = delete;
    ExclusiveUser& operator=(const ExclusiveUser&) = delete;
    // Empty once held, else why not.
    const std::string& Why() const { return why_; }

private:
    int fd_ = -1;
    std::string why_;
};

}  // namespace thtest
