#pragma once

// The widget types the program's own code names.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using TButton = QPushButton;
using TEdit = QLineEdit;
using TLabel = QLabel;
