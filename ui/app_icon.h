#pragma once
// The program's icon (a floppy disk with arrows both ways), in 32 x 32 and 16 x 16, 16 colours.

#include <QIcon>

QIcon LoadAppIcon();
