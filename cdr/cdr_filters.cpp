#include "cdr/cdr_filters.h"

// The column filters of the call-record columns are compiled here, once.
template class CFilterField<CcdrBCDField>;
template class CFilterField<CcdrDateField>;
template class CFilterField<CcdrByteFlag>;
template class CFilterField<CcdrByteMask>;
