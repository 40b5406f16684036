// The host's maths library: points, quaternions, matrices, Euler angles, decomposition, time intervals, boxes,
// colours, bit arrays and growable arrays.
#pragma once

#include <orvane/point.h>
#include <orvane/quat.h>
#include <orvane/matrix3.h>
#include <orvane/euler.h>
#include <orvane/decomp.h>
#include <orvane/interval.h>
#include <orvane/box3.h>
#include <orvane/color.h>
#include <orvane/bitarray.h>
#include <orvane/tab.h>
