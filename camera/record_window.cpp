/*
 * Defines the one shared record_window object that the header declares extern.
 */
#include "camera/record_window.h"

RecordWindow record_window;
