#pragma once
// Putting a CUPS queue under the quota gate and taking it out: its device URI
// becomes "quorvel:" + the real URI (CUPS then runs the backend `quorvel`
// for each job) and back, with CUPS-Add-Modify-Printer. The queue's policies
// are written to the gate folder before its first gated job can start.
//
// Credentials: CUPS gives a queue's device URI out without its user and
// password ("ipp://bob:secret@host/..." reads "ipp://host/..."), and nothing
// tells that they were there, so a queue put under the gate here loses them.
// Written by hand (lpadmin -v "quorvel:ipp://bob:secret@host/..."), they
// survive, but CUPS then shows the whole gated URI, password included, to
// every user (lpstat -v): it sanitizes only URIs of the form scheme://. Queues
// that need credentials in their URI are not for the gate as it stands.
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
// its policies). Raises ESpoolerError, or EGateError (policies not written).
void PutQueueUnderGate(const std::string& Queue, const std::string& GateFolder, const TGatePolicy& Policy);
// Gives the queue its real URI back and removes its policies.
void TakeQueueOutOfGate(const std::string& Queue, const std::string& GateFolder);
