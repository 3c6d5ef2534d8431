#pragma once
// Putting a CUPS queue under the quota gate and taking it out: its device URI
// becomes "quorvel:" + the real URI (CUPS then runs the backend `quorvel`
// for each job) and back, with CUPS-Add-Modify-Printer. The queue's policies
// are written to the gate folder before its first gated job can start.
//
// CUPS answers a queue's device URI without the password of its user part,
// so a queue whose URI names a user ("smb://user@host/...") is refused here
// rather than losing its password: such a queue is put under the gate by
// hand (lpadmin -p QUEUE -v "quorvel:<whole URI>").
#include <string>

#include "CommonGatePolicy.h"

bool IsGatedDeviceURI(const std::string& URI);
// "quorvel:" + the URI; a gated URI stays as it is.
std::string GatedDeviceURI(const std::string& RealURI);
// The URI without "quorvel:"; another URI stays as it is.
std::string UngatedDeviceURI(const std::string& URI);

// The queue's device URI (Get-Printer-Attributes); raises ESpoolerError.
std::string QueueDeviceURI(const std::string& Queue);
void SetQueueDeviceURI(const std::string& Queue, const std::string& URI);
bool IsQueueGated(const std::string& Queue);

// Writes the queue's policies, then gates its URI (a gated queue only gets
// its policies). Raises ESpoolerError, EGateError (policies not written), or
// EWarningError for a URI naming a user.
void PutQueueUnderGate(const std::string& Queue, const std::string& GateFolder, const TGatePolicy& Policy);
// Gives the queue its real URI back and removes its policies.
void TakeQueueOutOfGate(const std::string& Queue, const std::string& GateFolder);
