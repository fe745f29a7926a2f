#ifndef QEV_JNIBRIDGE_LOGANALYZER_H
#define QEV_JNIBRIDGE_LOGANALYZER_H

// The cancel request of the GUI as the other natives see it. LogAnalyzer.cancel
// raises the engine's process-wide exit flag, which stops every record loop
// running at that moment, and counts the request; the analysis clears the
// flag when it ends. A native whose engine work the flag may have stopped
// takes the count before the work and asks afterwards whether a request came
// in between: such work ends with the interruption message, never as a
// success, even when the flag is already clear again.
namespace LogAnalyzerCancel {

unsigned long Generation();
// Throws the interruption message ("QEV0995E") when a cancel request came
// after generation was taken.
void ThrowIfCancelledSince(unsigned long generation);

}  // namespace LogAnalyzerCancel

#endif
