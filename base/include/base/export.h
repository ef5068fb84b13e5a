// What the base library exports.
#pragma once

#define QDW_BASE_API __attribute__((visibility("default")))
