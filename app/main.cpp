// tavrin: the desktop application.
//   tavrin                     the main window
//   tavrin IMAGE               the main window, offering Burn ISO for IMAGE (as the
//                              file manager opens an ISO file with the program)
//   tavrin --screenshot FILE   renders the main window after start-up to a PNG and
//                              exits; messages go to standard error instead of boxes
//   tavrin --help, --version
#include <cstdio>
#include <string_view>

#include <QTimer>

#include "app/application.h"
#include "app/main_window.h"

namespace {

constexpr const char* kUsage =
    "Usage: tavrin [IMAGE]\n"
    "       tavrin --screenshot FILE\n"
    "Composes and burns multi-session data discs; with IMAGE, offers to burn that ISO image.\n"
    "  --screenshot FILE  render the main window after start-up to a PNG file and exit\n"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n"
    "Settings: vxcb.ini beside the program when its folder is your own, else\n"
    "$XDG_CONFIG_HOME/tavrin/vxcb.ini; errors are logged to Log/Log.txt there, or to\n"
    "$XDG_STATE_HOME/tavrin/Log/Log.txt.\n";

struct Arguments {
    const char* screenshot = nullptr;
    const char* image = nullptr;
    const char* unknown = nullptr;
};

Arguments Parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--screenshot" && i + 1 < argc) {
            arguments.screenshot = argv[++i];
        } else if (argument.starts_with("-")) {
            arguments.unknown = argv[i];
        } else {
            arguments.image = argv[i];
        }
    }
    return arguments;
}

// --help and --version are answered before the application starts: they need no display.
bool Asked(int argc, char** argv, std::string_view option) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == option) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (Asked(argc, argv, "--help") || Asked(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (Asked(argc, argv, "--version")) {
        std::puts("tavrin " TAVRIN_VERSION);
        return 0;
    }
    // The application takes its own options (-platform, -style, ...) out of argv.
    tavrin::app::TApplication application(argc, argv);
    const Arguments arguments = Parse(argc, argv);
    if (arguments.unknown != nullptr) {
        std::fprintf(stderr, "tavrin: unknown option %s\n%s", arguments.unknown, kUsage);
        return 2;
    }
    tavrin::app::WindowEnvironment environment;
    environment.folder = tavrin::app::ProgramFolder();
    environment.places = tavrin::app::PlacesFor(environment.folder);
    if (arguments.screenshot != nullptr) {
        environment.showMessage = [](const QString& text) {
            std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        };
    }
    tavrin::app::TFGUI window(environment);
    application.SetMainWindow(&window);
    window.StartUp();
    window.showMaximized();
    if (arguments.screenshot == nullptr) {
        if (arguments.image != nullptr) {
            const QString image = QString::fromLocal8Bit(arguments.image);
            QTimer::singleShot(0, &window, [&window, image] { window.OfferBurnIso(image); });
        }
        return application.exec();
    }

    // Once the window has been laid out and painted.
    int status = 0;
    QTimer::singleShot(200, &window, [&] {
        if (!window.grab().save(QString::fromLocal8Bit(arguments.screenshot), "PNG")) {
            std::fprintf(stderr, "tavrin: cannot write %s\n", arguments.screenshot);
            status = 1;
        }
        application.quit();
    });
    application.exec();
    return status;
}
