#ifndef QEV_LOGS_FNAME2ID_H
#define QEV_LOGS_FNAME2ID_H

// The log file number of a log file name or path: the seven digits of a name
// that ends, in any case, in "S", seven digits and ".LOG" (whatever stands
// before it). Any other name, and a null one, gives 0xFFFFFFFF.
unsigned long FName2ID(const char* name);

#endif
