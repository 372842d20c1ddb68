/*
 * Lets its screen rotate to every orientation, ignoring which one is asked.
 */
#include "RotaViewController.h"

RotaViewController::RotaViewController(QObject* parent) : ViewController(parent) {}

bool RotaViewController::shouldAutorotateToInterfaceOrientation(int) const {
    return true;
}
