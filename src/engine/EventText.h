#pragma once

#include <QString>

// The event log's words for what the main window, its boxes and the workers'
// moments tell, in one place so a row's story reads the same wherever it is
// recorded. What a row's refresher notices the row words itself.
namespace EventText {

// The channel as typed in the row: "Join pressed (2001:db8::5, ff3e::1) port 5000 on interface 2".
QString JoinPressed(const QString& source, const QString& group, const QString& port, const QString& ifId);
// "Join Error: Join failed with error:19 No such device": the box's caption and text.
QString Box(const QString& caption, const QString& text);
QString LeavePressed();
QString Left();

} // namespace EventText
