// Icon and bitmap resources by id, for the statics of the templates ("#128")
// and for the programs' own use.
#pragma once

#include <QIcon>
#include <QPixmap>

void RegisterIconResource(int id, const QIcon& icon);
// A null icon when none is registered under `id`.
QIcon LoadIconResource(int id);
void RegisterBitmapResource(int id, const QPixmap& bitmap);
QPixmap LoadBitmapResource(int id);
