#pragma once
// The program's icon (a floppy disk with arrows both ways), in the freedesktop sizes from 16 to
// 256 pixels, so window managers and high-density screens pick a sharp one.

#include <QIcon>

QIcon LoadAppIcon();
