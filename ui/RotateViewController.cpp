/*
 * Answers yes for every orientation, so the parameter stays unnamed.
 */
#include "RotateViewController.h"

RotateViewController::RotateViewController(QObject* parent) : ViewController(parent) {}

bool RotateViewController::shouldAutorotateToInterfaceOrientation(int) const {
    return true;
}
