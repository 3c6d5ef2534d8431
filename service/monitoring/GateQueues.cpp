#include "GateQueues.h"

#include "CommonGate.h"
#include "CupsIpp.h"

bool IsGatedDeviceURI(const std::string& URI) { return URI.rfind(GateURIPrefix, 0) == 0; }

std::string GatedDeviceURI(const std::string& RealURI) {
    return IsGatedDeviceURI(RealURI) ? RealURI : GateURIPrefix + RealURI;
}

std::string UngatedDeviceURI(const std::string& URI) {
    return IsGatedDeviceURI(URI) ? URI.substr(std::string(GateURIPrefix).size()) : URI;
}

std::string QueueDeviceURI(const std::string& Queue) {
    TIppPtr Request = NewIppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Queue);
    IppRequestAttributes(Request.get(), {"device-uri"});
    TIppPtr Response = DoIppRequest(std::move(Request));
    return IppString(Response.get(), "device-uri");
}

void SetQueueDeviceURI(const std::string& Queue, const std::string& URI) {
    TIppPtr Request = NewIppRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, Queue);
    ippAddString(Request.get(), IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, URI.c_str());
    DoIppRequest(std::move(Request));
}

bool IsQueueGated(const std::string& Queue) { return IsGatedDeviceURI(QueueDeviceURI(Queue)); }

void PutQueueUnderGate(const std::string& Queue, const std::string& GateFolder, const TGatePolicy& Policy) {
    const std::string URI = QueueDeviceURI(Queue);
    WriteGatePolicy(GateFolder, Queue, Policy);
    if (!IsGatedDeviceURI(URI)) SetQueueDeviceURI(Queue, GatedDeviceURI(URI));
}

void TakeQueueOutOfGate(const std::string& Queue, const std::string& GateFolder) {
    const std::string URI = QueueDeviceURI(Queue);
    if (IsGatedDeviceURI(URI)) SetQueueDeviceURI(Queue, UngatedDeviceURI(URI));
    RemoveGatePolicy(GateFolder, Queue);
}
