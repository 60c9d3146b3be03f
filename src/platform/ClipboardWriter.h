#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <chrono>

namespace tavrel {

// Puts content on the desktop clipboard (X11 CLIPBOARD) in place of everything it held. GUI
// thread only. Each tells whether the clipboard took it: on X11 it does not when this program
// cannot become the clipboard's owner. On X11 the clipboard is then owned on a connection and
// a thread of their own, which answer the other programs' requests (see
// x11/X11ClipboardOwner.cpp for why not Qt's clipboard).
bool offerClipboardText(const QString& text);
// Encoded PNG bytes offered as they are, as "image/png" alone: a program that pastes gets
// these very bytes, and serving them (to any number of requests, of any size) encodes and
// decodes nothing on the GUI thread. Other image formats and text are refused to the asker.
bool offerClipboardPng(const QByteArray& png);
// The end of the program: ends that thread and its connection, and with them what they
// offered. A transfer to another program that is under way gets up to `grace` to finish;
// what is left of one then is cut short, so that the other program gets what it has and does
// not wait for the rest for ever. Nothing is offered afterwards.
void endClipboardOffer(std::chrono::milliseconds grace);

// The image as PNG; empty when it cannot be encoded. Blocking work: not for the GUI thread.
QByteArray encodePng(const QImage& image);
// The same on a pool thread (a large one takes the better part of a second);
// empty when it cannot be encoded.
QCoro::Task<QByteArray> encodePngInBackground(QImage image);

}  // namespace tavrel
