#pragma once
// The platform services the program logic reaches, each through its own small interface. Pointers
// that are null mean the service is not available in this process (tests leave out what they do
// not exercise).

namespace qm::os {

class EventSink;
class IdleClock;
class MainWindow;
class TrayHost;
class TaskbarBadge;
class Notifier;
class RegistryStore;
class CredentialStore;
class DesktopOpener;
class MemoryTarget;
class ProcessTable;
class AudioBackend;
class WindowLookup;
class InputSource;
class KeyNames;
class HttpClient;
class InstallerHost;
class ProcStats;
class SystemFacts;
class Downloader;

struct Services {
    EventSink* events = nullptr;
    IdleClock* idle = nullptr;
    MainWindow* window = nullptr;
    TrayHost* tray = nullptr;
    TaskbarBadge* taskbar = nullptr;
    Notifier* notifier = nullptr;
    RegistryStore* registry = nullptr;
    CredentialStore* credentials = nullptr;
    DesktopOpener* opener = nullptr;
    MemoryTarget* memory = nullptr;
    ProcessTable* processes = nullptr;
    AudioBackend* audio = nullptr;
    WindowLookup* windows = nullptr;
    InputSource* input = nullptr;
    KeyNames* key_names = nullptr;
    HttpClient* http = nullptr;
    InstallerHost* installer = nullptr;
    ProcStats* proc_stats = nullptr;
    SystemFacts* system = nullptr;
    Downloader* downloads = nullptr;
};

}  // namespace qm::os
