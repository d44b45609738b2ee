// SPDX-License-Identifier: GPL-3.0-or-later
// A model file that reaches for a widget. Compiled with a model library's
// include path and flags it has its QtCore, and it must stop at the widget
// header: widgetprobe.cmake builds it and expects exactly that error.
#include <QObject>
#include <QWidget>
