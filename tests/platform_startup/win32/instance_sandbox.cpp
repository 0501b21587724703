/*
 * Defines InstanceSandbox's empty State, with defaulted constructor and destructor.
 */
#include "instance_sandbox.h"

namespace norra::testing {

struct InstanceSandbox::State {};

InstanceSandbox::InstanceSandbox() = default;
InstanceSandbox::~InstanceSandbox() = default;

}  // namespace norra::testing
