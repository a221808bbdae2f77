#pragma once

#include "server/store/Registration.h"

// A registration's values as a listing shows them, each already resolved (withCharacterReferencesResolved).
using ShownValues = RegistrationFieldValues;
