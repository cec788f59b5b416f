// Renewing a record of process state as a whole.
#pragma once

#include <memory>

// Gives every member of a record of process state its start value: the
// record is destroyed and built anew in place, so that a member added to it
// later is renewed with the rest, members that cannot be assigned (atomics,
// mutexes) are renewed too, and no temporary copy of a large record is built
// on the stack. References to its members stay valid. Only while no other
// thread uses the record.
template <typename Record>
void RenewRecord(Record& record) {
    std::destroy_at(&record);
    std::construct_at(&record);
}
