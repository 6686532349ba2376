// Runs GoogleTest inside an initialised toolkit, so tests can create real
// windows; needs a display (xvfb-run provides one on a headless machine).
#include <gtest/gtest.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A toolkit assertion is a test failure, not a dialog or an abort.
void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    wxApp::SetInstance(new TestApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "The toolkit could not start: is there a display? Use xvfb-run.\n");
        return 1;
    }
    wxSetAssertHandler(ReportAssert);
    // Logged errors go to the test output, not to message boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxTheApp->CallOnInit();
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
