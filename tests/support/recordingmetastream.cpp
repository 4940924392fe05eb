// RecordingMetaStream: the recorded object calls.
#include "support/recordingmetastream.h"

// Each object call appends one line of text to mEvents, in call order, and calls no base class
// method, so a test can compare the whole list with the one ArrayEvents builds.
void RecordingMetaStream::BeginObject(const char* name, const void*) {
    mEvents.push_back(String("begin ") + name);
}

void RecordingMetaStream::BeginObjectBySymbol(const Symbol& name, const void*) {
    mEvents.push_back(String("begin #") + String(name.GetCRC()));
}

void RecordingMetaStream::EndObject(const char* name) { mEvents.push_back(String("end ") + name); }

void RecordingMetaStream::EndObjectBySymbol(const Symbol& name) {
    mEvents.push_back(String("end #") + String(name.GetCRC()));
}

// The token is the list's size after the push: 3 when the element is the third event.
// EndAnonObject ignores it, so wrong pairing shows only in the event order.
uint32_t RecordingMetaStream::BeginAnonObject(const void*) {
    mEvents.push_back("element");
    return uint32_t(mEvents.size());
}

void RecordingMetaStream::EndAnonObject(uint32_t) { mEvents.push_back("end element"); }

void RecordingMetaStream::SetObjectAsArrayType() { mEvents.push_back("array"); }

// A count of 0 still gives "begin", "array" and "end".
std::vector<String> ArrayEvents(const char* name, size_t count) {
    std::vector<String> events = {String("begin ") + name, "array"};
    for (size_t i = 0; i < count; ++i) {
        events.push_back("element");
        events.push_back("end element");
    }
    events.push_back(String("end ") + name);
    return events;
}
