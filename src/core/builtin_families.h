// The registration function of each built-in family (one per family file).
#pragma once
