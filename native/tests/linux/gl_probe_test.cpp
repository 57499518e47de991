#include "os/linux/gl_probe.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/services_env.h"
#include "shell/render_path.h"

namespace {

using namespace std::chrono_literals;

// On the X display of the test services: the driver answers with its renderer, from a child
// process that has ended by the time the answer is back.
TEST(GlProbe, AnswersTheRendererOfTheDisplaysDriver) {
    QM_REQUIRE_SERVICES();
    auto renderer = qm::os::linux_shell::probe_gl_renderer(5000ms);
    ASSERT_TRUE(renderer) << renderer.error();
    EXPECT_FALSE(renderer->empty());
    // Xvfb has no hardware path: whatever the machine, its GL is a software one.
    EXPECT_TRUE(qm::is_software_renderer(*renderer)) << *renderer;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left behind
}

TEST(GlProbe, WithoutADisplayNoGlIsUsable) {
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":7391", 1);  // nothing listens there
    auto renderer = qm::os::linux_shell::probe_gl_renderer(5000ms);
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    // Mesa may still offer its surfaceless software driver; either way it is no GPU.
    if (renderer)
        EXPECT_TRUE(qm::is_software_renderer(*renderer)) << *renderer;
    else
        EXPECT_FALSE(renderer.error().empty());
}

}  // namespace
