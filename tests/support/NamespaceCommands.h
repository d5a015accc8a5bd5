#pragma once

// What the namespace fixtures share: iproute2's commands run as a shell would,
// the names of the namespaces a test process makes (so that those of one that died
// can be found and removed), and code run inside one of them.

#include "platform/UniqueDescriptor.h"

#include <string>
#include <vector>

// "velmira-test-<kind>-<pid>-<n>": kind is one letter, so that the owner's process id
// is found at the same place in every name.
std::string TestNamespaceName(char kind, const std::string& id);
// Where the namespaces' files for "ip netns exec" stand in for those of /etc.
constexpr const char* ResolverDirectory = "/etc/netns/";

// Runs a command and gives its exit status; a quiet one's output goes nowhere.
int RunCommand(const std::vector<std::string>& arguments, bool quiet = false);
// Likewise, and throws when it fails.
void MustRun(const std::vector<std::string>& arguments);
// What a command wrote on standard output and error; throws, with that text, when it fails.
std::string CommandOutput(const std::vector<std::string>& arguments);

// Namespaces, and their resolver files, left by test processes that died before
// they could remove them.
void RemoveAbandonedNamespaces();

// Moves the calling thread into the named namespace; throws when it cannot.
void EnterNamespace(const std::string& name);

// A UDP socket of the calling thread's namespace bound to one of its addresses,
// sending multicast out of the interface with a hop limit of 1; it stays in that
// namespace whichever thread sends on it. Throws when it cannot be made.
UniqueDescriptor OpenMulticastSender(int interfaceIndex, const char* source);

// Brings the calling thread back to the namespace it was in when this was made.
class NamespaceReturn {
public:
    NamespaceReturn();
    // A thread that cannot get back must not go on in the wrong namespace: aborts.
    ~NamespaceReturn();
    NamespaceReturn(const NamespaceReturn&) = delete;
    NamespaceReturn& operator=(const NamespaceReturn&) = delete;

private:
    const UniqueDescriptor from_;
};

// Runs the action inside the named namespace, back where it came from however it ends.
template <class Action> auto InNamespace(const std::string& name, Action action)
{
    const NamespaceReturn back;
    EnterNamespace(name);
    return action();
}
