// The window shell on Qt WebEngine: one frameless window "main" whose web view shows the embedded
// page, with the page interface carried over a web channel.
#include "app/window_shell.h"

// clang-format off
#include "os/events.h"  // before Qt, whose `emit` keyword would swallow the method name
// clang-format on
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <memory>

#include "os/linux/asset_scheme.h"
#include "os/linux/app_icon.h"
#include "os/linux/desktop_opener_linux.h"
#include "os/linux/engine_flags.h"
#include "os/linux/engine_output.h"
#include "os/linux/file_registry_store.h"
#include "os/linux/idle_clock_x11.h"
#include "os/linux/main_window_widget.h"
#include "app/page_bridge.h"
#include "os/linux/page_downloads.h"
#include "os/linux/pulse_audio_backend.h"
#include "os/linux/x11_window_lookup.h"
#include "app/page_event_sink.h"
#include "os/linux/page_interface.h"
#include "os/linux/page_origin.h"
#include "os/linux/proc_process_table.h"
#include "os/linux/qt_runtime.h"
#include "os/linux/x11_display.h"
#include "os/linux/qt_tray_host.h"
#include "os/linux/quit_signals.h"
#include "os/linux/recorded_memory_target.h"
#include "app/prompt_web_frames.h"
#include "app/render_path_linux.h"
#include "os/linux/proc_stats.h"
#include "os/linux/system_facts_linux.h"
#include "app/shell_functions.h"
#include "os/linux/curl_http_client.h"
#include "os/linux/http_trust.h"
#include "os/linux/dbus_notifier.h"
#include "os/linux/qt_taskbar_badge.h"
#include "os/linux/linux_installer_host.h"
#include "os/linux/secret_service_store.h"
#include "os/linux/x11_input_source.h"
#include "os/linux/xkb_key_names.h"
#include "app/accessible_application.h"
#include "app/web_page.h"
#include "app/page_dialogs.h"
#include "app/renderer_watch.h"
#include "app/runtime_dir.h"
#include "os/single_instance.h"
#include "diag/engine_lines.h"
#include "diag/log.h"
#include "shell/opener_rules.h"
#include "shell/profile_label.h"
#include "shell/page_calls.h"
#include "shell/shutdown.h"
#include "shell/window_control.h"

namespace qm::app {

namespace {

using namespace os;
using namespace os::linux_shell;

// Other profiles than the default keep their web data in the folder start-up chose for them.
std::unique_ptr<QWebEngineProfile> make_profile() {
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("quillmarch"));
    if (const char* folder = std::getenv("WEBVIEW2_USER_DATA_FOLDER"); folder && *folder) {
        // The engine keeps no local storage below a relative folder: its page then reconnects to
        // the store without end, a core busy for nothing.
        QString base = QDir(QString::fromLocal8Bit(folder)).absolutePath();
        profile->setPersistentStoragePath(base);
        profile->setCachePath(QDir(base).filePath(QStringLiteral("cache")));
    }
    return profile;
}

void configure_page(WebPage& page) {
    QWebEngineSettings* s = page.settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    leave_page_base_clear(page);
}

Status inject_page_interface(WebPage& page) {
    QString source = injected_page_script();
    if (source.isEmpty()) return fail("the web channel client is missing from Qt's resources");
    QWebEngineScript script;
    script.setName(QStringLiteral("qmShell"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page.scripts().insert(script);
    return {};
}

// The page reveals only the profile's own files and downloads.
ShellFunctions::RevealRoots reveal_roots(App& app, SystemFacts& system) {
    return [&app, &system] {
        std::optional<std::filesystem::path> home;
        if (const char* value = std::getenv("HOME"); value && *value) home = value;
        return qm::reveal_roots(app.states.profile.dir, system.downloads_dir(), home);
    };
}

// Everything the window shell owns while its loop runs, destroyed in a safe order.
struct ShellParts {
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<MainWindowWidget> window;
    PageBridge* bridge = nullptr;  // outlives the loop: answers of late tasks may still be queued
    LinuxDesktopOpener opener;
    X11IdleClock idle;
    // Left alive at the end: the memory saver and trim tasks may still read them from their threads.
    QtMainWindow* main_window = nullptr;
    RecordedMemoryTarget* memory = new RecordedMemoryTarget();
    ProcProcessTable* processes = new ProcProcessTable();
    LinuxProcStats* proc_stats = new LinuxProcStats();
    LinuxSystemFacts* system = new LinuxSystemFacts();
    QtTrayHost tray;
    FileRegistryStore registry{default_registry_paths()};
    std::unique_ptr<EventSink> events;
    std::unique_ptr<ShellFunctions> functions;
    std::unique_ptr<CredentialStore> credentials = make_secret_service_store();
    std::unique_ptr<InputSource> input = make_x11_input_source();
    std::unique_ptr<KeyNames> key_names = make_key_names();
    std::unique_ptr<CurlHttpClient> http;
    LinuxInstallerHost installer;
    std::unique_ptr<DbusNotifier> notifier;
    std::unique_ptr<QtTaskbarBadge> taskbar;
    std::unique_ptr<AudioBackend> audio = make_pulse_audio_backend();
    std::unique_ptr<WindowLookup> windows = make_x11_window_lookup();

    ~ShellParts() {
        functions.reset();
        if (window) window->set_event_handler(nullptr);
        window.reset();  // the view and its page before their profile
        profile.reset();
    }
};

Status build_shell(ShellParts& parts, ShellLaunch& launch) {
    const Manifest& manifest = launch.manifest;
    parts.profile = make_profile();
    parts.profile->installUrlSchemeHandler(
        page_scheme, new AssetSchemeHandler(QByteArray::fromStdString(manifest.csp), parts.profile.get()));

    auto* view = new QWebEngineView();
    draw_web_frames_promptly(view);
    auto* page = new WebPage(parts.profile.get(), view);
    view->setPage(page);
#ifdef NDEBUG
    view->setContextMenuPolicy(Qt::NoContextMenu);
#endif
    configure_page(*page);
    QM_TRY_VOID(inject_page_interface(*page));

    parts.bridge = new PageBridge([page] { return is_page_origin(page->url()); });
    auto* channel = new QWebChannel(page);
    channel->registerObject(bridge_object_name, parts.bridge);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    parts.window = std::make_unique<MainWindowWidget>(manifest.window, view);
    parts.window->setWindowTitle(
        QString::fromStdString(profile_label(manifest.window.title, launch.app->states.profile.name)));
    parts.main_window = new QtMainWindow(*parts.window);
    parts.events = make_page_event_sink(*parts.bridge);
    parts.functions = std::make_unique<ShellFunctions>(launch.manifest, *parts.window, *parts.bridge, parts.opener,
                                                       reveal_roots(*launch.app, *parts.system));

    Services& services = launch.app->os;
    services.events = parts.events.get();
    services.window = parts.main_window;
    services.memory = parts.memory;
    parts.memory->tell(parts.events.get());
    services.processes = parts.processes;
    services.tray = &parts.tray;
    services.registry = &parts.registry;
    services.idle = &parts.idle;
    services.opener = &parts.opener;
    services.credentials = parts.credentials.get();
    services.input = parts.input.get();
    services.key_names = parts.key_names.get();
    parts.http = std::make_unique<CurlHttpClient>("Quillmarch/" + manifest.version, trusted_authorities());
    services.http = parts.http.get();
    services.installer = &parts.installer;
    parts.notifier = std::make_unique<DbusNotifier>(QDBusConnection::sessionBus(), QString::fromStdString(manifest.product_name));
    services.notifier = parts.notifier.get();
    parts.taskbar = std::make_unique<QtTaskbarBadge>(*parts.window);
    services.taskbar = parts.taskbar.get();
    services.audio = parts.audio.get();
    services.windows = parts.windows.get();
    services.proc_stats = parts.proc_stats;
    services.system = parts.system;
    services.downloads = new PageDownloads(*parts.profile, *page);  // owned by the page

    App* app = launch.app;
    const CommandTable* commands = launch.commands;
    ShellFunctions* functions = parts.functions.get();
    parts.bridge->set_router([app, commands, functions](PageCall call) {
        route_page_call(
            *app, *commands, [functions](PageCall& c) { return functions->handle(c); }, std::move(call));
    });
    QUrl url = page_url(QString::fromStdString(manifest.window.page));
    new RendererWatch(*page, url, *launch.app);
    page->load(url);
    return {};
}

// The window hides to the tray while calls and the chat connection go on: the page's timers and
// its renderer must not be slowed down as a hidden page's would be.
void keep_hidden_page_running() {
    append_chromium_flags({"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                           "--disable-backgrounding-occluded-windows"});
}

// The engine's log lines go to the profile's log, and to the terminal as well with `--verbose`.
std::unique_ptr<EngineOutput> capture_engine_output(ShellLaunch& launch) {
    Diag& diag = launch.app->states.diag;
    auto sink = [&diag](const std::string& level, const std::string& text) { write_log_line(diag, level, text); };
    auto output = EngineOutput::capture(sink, engine_output_wanted(launch.args, std::getenv("QUILLMARCH_VERBOSE")));
    if (!output) {
        write_log_line(diag, "warn", output.error());
        return nullptr;
    }
    return std::move(*output);
}

}  // namespace

Result<int> run_window_shell(ShellLaunch launch) {
    QM_TRY_VOID(check_display());
    // First in, last out: it outlives the application and the engine, whose last lines it still takes.
    std::unique_ptr<EngineOutput> engine_output = capture_engine_output(launch);
    use_qt_runtime_plugins();
    register_page_scheme();
    keep_hidden_page_running();
    std::string render_path = choose_render_path();
    let_page_collect_garbage();
    let_voice_reach_this_machine();
    // Qt keeps pointers into argv for the application's whole life.
    static std::vector<std::string> arg_text;
    static std::vector<char*> argv;
    arg_text = launch.args.empty() ? std::vector<std::string>{"quillmarch"} : launch.args;
    for (auto& arg : arg_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = int(arg_text.size());

    QCoreApplication::setApplicationName(QString::fromStdString(launch.manifest.product_name));
    QCoreApplication::setApplicationVersion(QString::fromStdString(launch.manifest.version));
    QGuiApplication::setDesktopFileName(QString::fromStdString(launch.manifest.identifier));
    QApplication application(argc, argv.data());
    install_accessible_application();
    // The window hides to the tray; the program ends through its own quit or the window's real close.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(app_icon());
    install_desktop_translations();

    // Each profile runs once: a later start hands over its arguments and ends here.
    std::unique_ptr<SingleInstanceGuard> guard;
    if (!launch.instance_name.empty()) {
        std::error_code ec;
        SecondStart self{launch.args, std::filesystem::current_path(ec).string()};
        App* app = launch.app;
        auto on_second = launch.on_second_instance;
        auto dir = user_runtime_dir();
        if (!dir) return fail(dir.error());
        auto acquired = acquire_single_instance(*dir, launch.instance_name, self, [app, on_second](SecondStart start) {
            QMetaObject::invokeMethod(qApp, [app, on_second, start = std::move(start)] {
                if (on_second) on_second(*app, start.args, start.cwd);
            }, Qt::QueuedConnection);
        });
        if (!acquired) return fail(acquired.error());
        if (!*acquired) return 0;
        guard = std::move(*acquired);
    }

    write_log_line(launch.app->states.diag, "info", render_path);
    ShellParts parts;
    QM_TRY_VOID(build_shell(parts, launch));
    // A session that ends (logout, `kill`) ends the program as its own Quit does: the geometry
    // saved, the page told so that it leaves voice and writes what is pending, exit code 0.
    App* app = launch.app;
    auto quit_signals = QuitSignals::install([app] { quit_app(*app); });
    if (!quit_signals) write_log_line(app->states.diag, "warn", quit_signals.error());

    QTimer::singleShot(0, &application, [&launch] {
        if (!launch.setup) return;
        if (auto status = launch.setup(*launch.app); !status) {
            std::fprintf(stderr, "%s\n", status.error().c_str());
            QCoreApplication::exit(1);
        }
    });
    const int code = application.exec();
    // Their threads emit into the event sink, which goes with `parts`.
    stop_event_sources(*launch.app);
    return code;
}

}  // namespace qm::app
