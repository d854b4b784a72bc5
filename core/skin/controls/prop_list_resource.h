// The property lists' row pictures: image 0 a heading, image 1 a value row
// (CPropList), shared by every property list of the program.
#pragma once

#define IDB_PROP_LIST 307
