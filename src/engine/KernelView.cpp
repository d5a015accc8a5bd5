/*
 * Reads mcfilter6, then igmp6, so the pair is no single snapshot.
 */
#include "KernelView.h"

KernelView KernelView::Read()
{
    return {ReadMcfilter6(), ReadIgmp6()};
}
