// Memory modules: the first source that answers makes one memodule object
// per module.
#pragma once

// Runs the chain of sources once; 0.
int memory_inventory();
