/*
 * Creates the form, fills its rows and starts the metrics before entering the event loop; the
 * metrics server gets WindowFigures as a callback, which reads the form's status board at each
 * call.
 */
#include "WindowMain.h"

#include "Application.h"
#include "Main_Form.h"
#include "TypedChannels.h"

#include <memory>

namespace {

// The channels of the window's rows that are not idle.
std::vector<ChannelFigures> WindowFigures()
{
    std::vector<ChannelFigures> figures;
    if (!MainForm)
        return figures;
    const ChannelStatusBoard& board = MainForm->Board();
    // Rows count from 0 but channels from 1, so row 0 is reported as channel 1.
    for (int row = 0; row < ChannelRowCount; ++row)
        if (board.Status(row).State != ChannelState::Idle)
            figures.push_back(FiguresOfStatus(row + 1, board.Status(row)));
    return figures;
}

} // namespace

int RunWindow(const std::vector<ChannelRequest>& channels, const std::optional<MetricsAddress>& metrics)
{
    try {
        try {
            Application->Initialize();
            Application->CreateForm(MainForm);
            TypeIntoRows(*MainForm, channels);
            // Lives in this scope so that it outlasts Run() and is destroyed once the loop ends.
            std::unique_ptr<MetricsServer> server;
            if (!ServeMetrics(server, metrics, WindowFigures))
                return 1;
            Application->Run();
        } catch (const Exception&) {
            throw;
        } catch (...) {
            // Anything that is not an Exception becomes one here, so the single outer handler
            // catches both kinds.
            throw Exception("");
        }
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}
